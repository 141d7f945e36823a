<?xml version="1.0" encoding="UTF-8"?>
<!-- Lays a document out for reading: one element per line, two spaces per level. The copy is
     exact; the serializer's own indentation adds the line breaks, and only between elements, so
     the text of every leaf stays as it was. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" version="1.0" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/">
    <xsl:copy-of select="node()"/>
  </xsl:template>
</xsl:stylesheet>
